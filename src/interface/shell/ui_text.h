// The text of the user's language for a key of the language table
// (Helper::GetText): what every window and dialog shows by key.
#pragma once

#include <initializer_list>
#include <string>

std::string Text(const char *key);
// The pattern with each "%s" in turn replaced by the next of the values.
std::string Filled(std::string pattern, std::initializer_list<std::string> values);
