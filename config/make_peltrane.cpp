// Build tool: writes the port-flow template database that logconfig copies
// into a new log root. usage: make_peltrane OUTPUT
#include <filesystem>
#include <iostream>

#include "db/connection.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_peltrane OUTPUT\n";
    return 2;
  }
  try {
    const std::filesystem::path file = argv[1];
    qv::deleteDatabaseFile(file);
    qv::createDatabaseFile(file);
    qv::DbConnection(file).execute("Create TABLE srcdptflow (proto char(5), dpt char(5), flow integer)");
  } catch (const std::exception& error) {
    std::cerr << "make_peltrane: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
