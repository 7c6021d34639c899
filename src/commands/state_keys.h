#pragma once
// The keys under which the page's commands name the managed states they take
// (the name of the commands' state parameter: "projectState", "voiceState");
// a state that is not registered yet is reported under its key.

#include <string_view>

namespace ferrovanta {

inline constexpr std::string_view kProjectState = "projectState";
inline constexpr std::string_view kRecentsState = "recentsState";
inline constexpr std::string_view kAutosaveState = "autosaveState";
inline constexpr std::string_view kAutoReopenErrorState = "autoReopenErrorState";
// The sender of the hardware event channel (SharedEventTx).
inline constexpr std::string_view kEventTxState = "eventTxState";
inline constexpr std::string_view kCloseRequestsState = "closeRequestsState";
inline constexpr std::string_view kAppSettingsState = "appSettingsState";
inline constexpr std::string_view kLocaleState = "localeState";
inline constexpr std::string_view kFeedbackState = "feedbackState";
inline constexpr std::string_view kVoiceState = "voiceState";

class SharedProject;
class RecentProjects;
class AutosaveState;
class AutoReopenError;
struct CloseRequests;
class SharedAppSettings;
class SharedLocale;
struct FeedbackState;

// The key of each managed state a command may take (CommandContext::managed,
// with_managed): specialised for every such state.
template <class T>
struct ManagedState;
template <>
struct ManagedState<SharedProject> {
    static constexpr std::string_view key = kProjectState;
};
template <>
struct ManagedState<RecentProjects> {
    static constexpr std::string_view key = kRecentsState;
};
template <>
struct ManagedState<AutosaveState> {
    static constexpr std::string_view key = kAutosaveState;
};
template <>
struct ManagedState<AutoReopenError> {
    static constexpr std::string_view key = kAutoReopenErrorState;
};
template <>
struct ManagedState<CloseRequests> {
    static constexpr std::string_view key = kCloseRequestsState;
};
template <>
struct ManagedState<SharedAppSettings> {
    static constexpr std::string_view key = kAppSettingsState;
};
template <>
struct ManagedState<SharedLocale> {
    static constexpr std::string_view key = kLocaleState;
};

template <>
struct ManagedState<FeedbackState> {
    static constexpr std::string_view key = kFeedbackState;
};

}  // namespace ferrovanta
