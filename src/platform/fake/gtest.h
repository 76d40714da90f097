// GoogleTest for test files that use namespace link: gtest.h brings in <unistd.h> (through
// <memory>), whose ::link() would clash with the namespace, so that one declaration is
// renamed.  Include this before anything else.
#pragma once

#define link posix_link_function
#include <gtest/gtest.h>
#undef link
