test_that("the program is looked for in bin=, options, MOVRA_BIN, then the PATH, and said missing", {
  empty <- tempfile("empty-path-")
  dir.create(empty)
  old <- options(movra.bin = NULL)
  on.exit(options(old))
  with_env(c(PATH = empty, MOVRA_BIN = ""), {
    expect_error(movra_binary(), "movra program was not found.*MOVRA_BIN")
  })
  with_env(c(MOVRA_BIN = file.path(empty, "nothing")), {
    expect_error(movra_binary(), "MOVRA_BIN does not exist: .*nothing")
  })
  expect_error(movra_binary(empty), "does not exist")
  options(movra.bin = fake_program("movra 9.1.2"))
  expect_equal(movra_version(movra_binary()), "9.1.2")
})

test_that("a program older than needed, or one that is not movra, is refused by name", {
  cases <- list(
    list(line = "movra 0.9.3", error = "movra 0.9.3 at .* is older than this package needs \\(1.0.0"),
    list(line = "something else 2.0", error = "did not answer as movra does.*something else"),
    list(line = "", error = "did not answer as movra does"))
  for (c in cases) expect_error(movra_binary(fake_program(c$line)), c$error, info = c$line)
  ok <- fake_program("movra 1.0.0")
  expect_equal(movra_binary(ok), normalizePath(ok))
})

test_that("the real program's version is read", {
  expect_match(movra_version(test_bin()), "^[0-9]+\\.[0-9]+")
})
