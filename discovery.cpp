#include "discovery.hpp"
