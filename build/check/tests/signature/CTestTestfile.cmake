# CMake generated Testfile for 
# Source directory: /work/main/tests/signature
# Build directory: /work/main/build/check/tests/signature
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
