/*
 * Defines the version constants, which the header's extern declarations give external linkage.
 */
#include "framework/Version.h"

extern "C" {
const double TrelmoFrameworkExternalVersionNumber = 1.0;
const unsigned char TrelmoFrameworkExternalVersionString[] =
    "@(#)PROGRAM:TrelmoFrameworkExternal  PROJECT:TrelmoFrameworkExternal-1\n";
}
