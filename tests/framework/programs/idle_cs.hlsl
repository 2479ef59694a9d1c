// Test program: a compute program that does nothing, to dispatch.

[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
}
