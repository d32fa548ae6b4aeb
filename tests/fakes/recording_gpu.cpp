#include "fakes/recording_gpu.hpp"
