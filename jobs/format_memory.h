#pragma once
// The format of the last ringtone made, kept between runs in a file of its
// own, "<config home>/velmora/ringtone-format" (the format's id on one
// line), so that the start page offers it again.  Kept apart from the
// settings store, whose values and trace stay as they are.
#include <string>

#include "common/user_folders.h"
#include "jobs/ringtone_formats.h"

namespace velmora {

// "<$XDG_CONFIG_HOME or ~/.config>/velmora/ringtone-format"; empty without
// a home.
std::string FormatMemoryPath(const UserEnv& env);

// The id of the remembered format; the first row's when nothing (or
// nothing the table knows) is remembered.
std::string RememberedFormatId(const UserEnv& env);

// Remembers `format`, replacing the file whole (a new file moved over the
// old one, never followed through a link); false when it cannot be written.
bool RememberFormat(const UserEnv& env, const RingtoneFormat& format);

}  // namespace velmora
