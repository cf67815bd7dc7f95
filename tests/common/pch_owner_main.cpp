// Makes the precompiled header that the tests share; it runs no test.
int main()
{
    return 0;
}
