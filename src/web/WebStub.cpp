// Defines one zero-initialised int with external linkage, and no functions.
int swc_web_stub;
