// Porchlight's program entry: the door's main sequence.
int main() { return 0; }
