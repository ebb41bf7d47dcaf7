/*
 * Hands control to `zavo::run` and does nothing else itself.
 */
#include "app/app.hpp"

int main() { zavo::run(); }
