// The image library's version number, made from a build date text.
#pragma once

// "Mmm dd yyyy" (the compiler's date form) to 0x1YYMMDD1: the month as two
// BCD digits, the day and the year's last two digits read as hexadecimal
// digits. An unknown month counts as 0.
unsigned VistrelVersionFromDate(const char *date);

// The date this library was built, in the compiler's form.
const char *VistrelBuildDate();
