#include "vorn_camera.hpp"
