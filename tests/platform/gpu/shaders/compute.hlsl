// An empty compute program: dispatches are counted by pipeline statistics.
[numthreads(4, 1, 1)]
void csMain(uint3 id : SV_DispatchThreadID) {
}
