// A library for the trim's stress test to load and unload: a table of
// function pointers (relocated by the loader when it is loaded) and data
// that its caller writes and reads back.
extern "C" {

static int One() { return 1; }
static int Two() { return 2; }
static int Three() { return 3; }

// Relocated at load: wrong entries after a lost relocation.
int (*const kTable[])() = {One, Two, Three, One, Two, Three, One, Two};
// Written by the caller after each load.
unsigned char Scratch[64 * 1024] = {1};

int SumTable()
{
    int sum = 0;
    for (auto* f : kTable)
        sum += f();
    return sum;
}

}
