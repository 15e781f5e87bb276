#include <string>
#include <vector>

#include "main/app_main.h"

int main(int argc, char** argv) { wendle::app_main(std::vector<std::string>(argv, argv + argc)); }
