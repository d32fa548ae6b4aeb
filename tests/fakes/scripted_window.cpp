#include "fakes/scripted_window.hpp"
