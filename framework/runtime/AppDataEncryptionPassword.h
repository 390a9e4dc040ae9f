#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trelmo {

// The password with which the tool encrypts the data it sends out.  It is part of the
// deployment's configuration, never of the code: the text under "AppDataEncryptionPassword" in
// the deployment file (a property-list dictionary, accepted only when it is a regular file of
// this user that nobody else may read), else the credential store's item
// "AppDataEncryptionPassword".  Nothing when neither has a non-empty text; whatever needs the
// password reports that.  Never log or show it.
std::optional<std::string> AppDataEncryptionPassword();

inline constexpr char kAppDataEncryptionPasswordKey[] = "AppDataEncryptionPassword";

// <data root>/Library/Deployment.plist
std::filesystem::path deploymentConfigurationPath();

// A text of the deployment's configuration, read as AppDataEncryptionPassword() is: the deployment
// file's text under `key`, else the credential store's item `key`; nothing when neither holds a
// non-empty text.  For secrets and the servers they go to; never log a secret's value.
std::optional<std::string> deploymentText(const std::string& key);

// Whether deploymentText(key) gives a text.  An answer of no is remembered (no value is) with the
// deployment file, the credential store's file and its folder as they were: while none of them
// has changed since, the files are not read again (a skipped upload asks this twice per step).
bool deploymentHasText(const std::string& key);

}  // namespace trelmo
