// The text of the user's language for a key of the language table
// (Helper::GetText): what every window and dialog shows by key.
#pragma once

#include <string>

std::string Text(const char *key);
