// Replaced by the command-line driver.
