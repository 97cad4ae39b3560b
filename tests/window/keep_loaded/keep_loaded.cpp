// Preloaded into the window program under the sanitizers: dlclose leaves every
// library loaded, so that LeakSanitizer, which looks at the end of the process,
// still knows the library each allocation came from and the suppressions,
// written by library, can name Mesa's driver.
extern "C" int dlclose(void *)
{
	return 0;
}
