// quorva-server: keeps one set of books and serves them as web pages on this computer.

#include "server_main.hpp"

int main(int argc, char** argv) { return quorva::server_main(argc, argv); }
