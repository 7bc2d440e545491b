// The entry point of each layer check: the check is its link, so the program does nothing.
int main()
{
    return 0;
}
