// Gives the build the model base's signal (generated from observable_model.hpp).
#include "runtime/observable_model.hpp"
