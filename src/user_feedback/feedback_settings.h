#pragma once
// The program's identity as reports and the update check state it, and the
// addresses of the maker's web service. Each address is a build constant that
// an environment variable, read at every use, replaces: tests point the
// program at servers of their own on 127.0.0.1.

#include <string>
#include <string_view>

namespace ferrovanta {

inline constexpr std::string_view kAppVersion = "2.6.1";
// The operating system this build runs on, as reports carry it and as the
// update manifest names its downloads.
inline constexpr std::string_view kBuildOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif
inline constexpr std::string_view kUserAgent = "Ferrovanta/2.6.1";

// No host of the maker's web service is known yet: ".invalid" never resolves,
// so a build without the overrides fails its requests instead of reaching a
// stranger's server.
inline constexpr std::string_view kDefaultFeedbackEndpoint = "https://ferrovanta.invalid/api/feedback.php";
inline constexpr std::string_view kDefaultFeedbackContact = "support@ferrovanta.invalid";
inline constexpr std::string_view kDefaultUpdateManifestUrl = "https://ferrovanta.invalid/latest.json";

inline constexpr const char* kFeedbackEndpointVariable = "FERROVANTA_FEEDBACK_ENDPOINT";
inline constexpr const char* kFeedbackContactVariable = "FERROVANTA_FEEDBACK_CONTACT";
inline constexpr const char* kUpdateUrlVariable = "FERROVANTA_UPDATE_URL";

// The variable's value when it is set and not empty, else the default.
std::string feedback_endpoint();
std::string feedback_contact_address();
std::string update_manifest_url();

}  // namespace ferrovanta
