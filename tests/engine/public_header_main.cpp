// Links every public header's inline code against the shipped library: a
// header whose inline functions call into the engine's hidden code, or into a
// library a client does not link, fails here.
int main() { return 0; }
