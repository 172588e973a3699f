import pytest

import movra
from conftest import fake_program


def test_the_program_is_looked_for_in_bin_then_movra_bin_then_the_path(tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.delenv("MOVRA_BIN", raising=False)
    with pytest.raises(movra.MovraNotFound, match="movra program was not found.*MOVRA_BIN"):
        movra.find_binary()
    monkeypatch.setenv("MOVRA_BIN", str(tmp_path / "nothing"))
    with pytest.raises(movra.MovraNotFound, match="MOVRA_BIN does not exist: .*nothing"):
        movra.find_binary()
    good = fake_program(tmp_path, "movra 9.1.2")
    monkeypatch.setenv("MOVRA_BIN", str(good))
    assert movra.find_binary() == str(good)
    plain = tmp_path / "not-executable"
    plain.write_text("")
    with pytest.raises(movra.MovraNotFound, match="argument bin is not executable"):
        movra.find_binary(plain)


@pytest.mark.parametrize("line, error", [
    ("movra 0.9.3", r"movra 0.9.3 at .* is older than this package needs \(1.0.0"),
    ("something else 2.0", "did not answer as movra does.*something else"),
    ("", "did not answer as movra does"),
])
def test_an_older_program_or_another_one_is_refused_by_name(tmp_path, line, error):
    with pytest.raises(movra.MovraNotFound, match=error):
        movra.find_binary(fake_program(tmp_path, line))


def test_the_real_programs_version_is_read(movra_bin):
    assert movra.version(movra_bin)[0].isdigit()
