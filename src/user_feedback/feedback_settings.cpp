/*
 * Three one-line getters each pass a variable name and a build default to one lookup, which copies
 * the result into a new string, so no caller holds a pointer into the environment.
 */
#include "user_feedback/feedback_settings.h"

#include <cstdlib>

namespace ferrovanta {

namespace {

std::string setting(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
    return std::string(fallback);
}

}  // namespace

std::string feedback_endpoint() { return setting(kFeedbackEndpointVariable, kDefaultFeedbackEndpoint); }
std::string feedback_contact_address() { return setting(kFeedbackContactVariable, kDefaultFeedbackContact); }
std::string update_manifest_url() { return setting(kUpdateUrlVariable, kDefaultUpdateManifestUrl); }

}  // namespace ferrovanta
