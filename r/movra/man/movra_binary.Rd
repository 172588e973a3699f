\name{movra_binary}
\alias{movra_binary}
\alias{movra_version}
\title{Find the movra program}
\description{
\code{movra_binary} returns the path of the movra program: \code{bin} when
given, else \code{getOption("movra.bin")}, else the environment variable
\env{MOVRA_BIN}, else \command{movra} on the PATH. It stops, saying so,
when none is found, when the file named does not exist or is not
executable, or when its \command{movra --version} is older than this
package needs. \code{movra_version} returns the version a program reports.
}
\usage{
movra_binary(bin = NULL)
movra_version(bin = NULL)
}
\arguments{\item{bin}{the path of a movra program.}}
\value{A path, or a version as a string (\code{"1.0.0"}).}
