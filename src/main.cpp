// The process entry. Reads no command line, environment or file.
#include "base/allocator.hpp"
#include "vorn_app.hpp"

int main() {
    base::GeneralPurposeAllocator gpa;
    return vorn_app::runMain(gpa, gpa.allocator());
}
