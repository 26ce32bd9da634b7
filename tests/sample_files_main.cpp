// sample_files OUT: saves the sample disc's files, as the writers make them,
// at OUT for the tests (tests/sample_disc.h).
#include <cstdio>

#include "tests/sample_disc.h"
#include "tools/lib/sampledisc.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_files OUT\n");
        return 2;
    }
    std::vector<tools::PakInputFile> files;
    std::string error;
    if (!tools::SampleDiscFiles(files, error) || !testdisc::SaveFiles(argv[1], files, error)) {
        std::fprintf(stderr, "sample_files: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
