# The compiler module of velk++ for C++ (compiler identification "Velk").
include("${CMAKE_CURRENT_LIST_DIR}/Velk.cmake")
__compiler_velk(CXX)
