#include "vorn_input.hpp"
