// The text of the user's language for a key of the language table
// (Helper::GetText): what every window and dialog shows by key.
#pragma once

#include <initializer_list>
#include <string>

std::string Text(const char *key);
// The pattern with each "%s" in turn replaced by the next of the values.
std::string Filled(std::string pattern, std::initializer_list<std::string> values);
// A message about a path: the key's text, then the path on a line of its
// own, so that the user sees which file or folder it means.
std::string PathText(const char *key, const std::string &path);
