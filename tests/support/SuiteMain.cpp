// The main of the test programs that CTest runs a suite at a time (cmake/TestSuites.cmake): a run in
// which every selected test was skipped (a tool that is not installed) exits with 77, which CTest
// shows as skipped rather than passed; any failure still fails the run.

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return result;
}
