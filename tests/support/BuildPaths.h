// The paths of the source and build trees that test programs use (the schema folder, the
// checkers' scripts, the programs and libraries they start or load), read when a program runs
// rather than compiled into it: a compile line that held them would differ in every checkout, and
// the compiler cache would miss every test file of a clone in another folder.
//
// The build names each such path in a test program's compile definitions as a call of BuildPath
// (cmake/KZ4TestPaths.cmake), and writes the values beside the programs, in
// kz4-test-paths.txt. Every test source sees this header through the compile line.
#pragma once

namespace kz4test {

// The value of the build's path `name`, from kz4-test-paths.txt in the program's own folder. A
// name the file does not hold, or a file that cannot be read, ends the program with the reason:
// a test cannot run without the paths its build gave it.
const char* BuildPath(const char* name);

}  // namespace kz4test
