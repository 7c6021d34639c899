#pragma once
// The keys under which the page's commands name the managed states they take
// (the states' own names); a state that is not registered yet is reported
// under its key.

#include <string_view>

namespace ferrovanta {

inline constexpr std::string_view kProjectState = "Project";
inline constexpr std::string_view kRecentsState = "RecentProjects";
inline constexpr std::string_view kAutosaveState = "AutosaveState";
inline constexpr std::string_view kAutoReopenErrorState = "AutoReopenError";
// The sender of the hardware event channel (SharedEventTx).
inline constexpr std::string_view kEventTxState = "eventTxState";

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
    static constexpr std::string_view key = "CloseRequests";
};
template <>
struct ManagedState<SharedAppSettings> {
    static constexpr std::string_view key = "SharedAppSettings";
};
template <>
struct ManagedState<SharedLocale> {
    static constexpr std::string_view key = "SharedLocale";
};

template <>
struct ManagedState<FeedbackState> {
    static constexpr std::string_view key = "FeedbackState";
};

}  // namespace ferrovanta
