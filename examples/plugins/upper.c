/* An exec_dll plug-in: returns its parameters in upper case through getret.
 *
 *   exec_dll "upper.dll/hello":getret $1:getret %1   ; $1 = "HELLO", %1 = 5
 */
#include <orvane/plugin.h>

#include <string.h>

int OrvPlugInMain(void* instance, void* window, const char* parameters, int* returnCode, char* returnString) {
    (void)instance;
    (void)window;
    size_t n = strlen(parameters);
    if (n >= ORV_RETURN_STRING_SIZE) n = ORV_RETURN_STRING_SIZE - 1;
    for (size_t i = 0; i < n; ++i) {
        char c = parameters[i];
        returnString[i] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
    }
    returnString[n] = '\0';
    *returnCode = (int)n;
    return 0;
}
