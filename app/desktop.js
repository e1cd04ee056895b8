// Bridge layer between the pages and the native host.
