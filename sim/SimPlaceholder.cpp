// Replaced by the simulator sources.
int LinkoraSimPlaceholder()
{
    return 0;
}
