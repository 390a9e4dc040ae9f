// Compiled by the trelmo_store_record_names tests (tests/framework/store/CMakeLists.txt) with one
// of the macros below defined; only the correctly spelt names compile.
#include <string_view>

#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/Vexil.h"

using std::string_view;

#if defined(SPELLED_RIGHT)
static_assert(string_view(trelmo::TestHeader::kEntityName) == "TestHeader");
static_assert(string_view(trelmo::TestHeader::kRootIdentifier) == "rootIdentifier");
static_assert(string_view(trelmo::Test::kTestAPIParameters) == "testAPIParameters");
static_assert(string_view(trelmo::Vexil::kLastModifiedAt) == "lastModifiedAt");
#elif defined(MISSPELT_ATTRIBUTE)
static_assert(string_view(trelmo::TestHeader::kRootIdentifer) == "rootIdentifier");
#elif defined(MISSPELT_RELATIONSHIP)
static_assert(string_view(trelmo::Test::kTestAPIParameter) == "testAPIParameters");
#elif defined(ATTRIBUTE_OF_ANOTHER_ENTITY)
static_assert(string_view(trelmo::Vexil::kName) == "name");
#else
#error "define one of the cases"
#endif
