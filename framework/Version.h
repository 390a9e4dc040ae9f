#pragma once

// Version of the TrelmoFrameworkExternal library.
extern "C" {
extern const double TrelmoFrameworkExternalVersionNumber;
extern const unsigned char TrelmoFrameworkExternalVersionString[];
}
