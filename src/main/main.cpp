/*
 * Entry point: runs app_main and returns its result as the exit status.
 */
#include "main/shell/app_main.h"

int main() { return kovra::shell::app_main(); }
