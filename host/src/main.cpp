#include "lib/app.hpp"

int main() { zavo::run(); }
