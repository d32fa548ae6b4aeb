#include "stubs/gpu_stub.hpp"
