#include "vorn_app.hpp"
