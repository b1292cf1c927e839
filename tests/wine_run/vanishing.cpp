// A library that is built where its importer will not find it.
extern "C" __declspec(dllexport) int VanishingEntry() { return 1; }
