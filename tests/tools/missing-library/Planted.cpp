// The one test file of tests/CMakeLists.txt's planted test program; never compiled.
