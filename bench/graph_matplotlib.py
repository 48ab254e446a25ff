"""The reference of graph-benchmark: matplotlib draws the charge of every
reading of an exported CSV file (quorvel export) to a 1600 x 900 PNG, as
quorvel graph charge draws them from the store: a line in time order broken
between readings more than ten minutes apart and at sleep, time on mains
shaded, 0 to 100 %, dates on the time axis.

    graph_matplotlib.py READINGS.csv OUT.png
"""

import csv
import math
import sys
from datetime import datetime

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

GAP = 600.0


def main():
    source, output = sys.argv[1], sys.argv[2]
    times = []
    charges = []
    spans = []
    previous = None
    mains_since = None
    with open(source, newline="") as f:
        rows = csv.reader(f)
        next(rows)
        for row in rows:
            if row[1] != "QVLBatteryEventType":
                times.append(math.nan)
                charges.append(math.nan)
                previous = None
                continue
            # "2024-06-12 07:01:02 +0000"
            stamp = row[0]
            t = datetime.fromisoformat(stamp[:19] + stamp[20:23] + ":" + stamp[23:]).timestamp()
            if previous is not None and t - previous > GAP:
                times.append(math.nan)
                charges.append(math.nan)
                if mains_since is not None:
                    spans.append((mains_since, previous))
                    mains_since = None
            times.append(t)
            charges.append(int(row[2]))
            plugged = row[9] == "yes"
            if plugged and mains_since is None:
                mains_since = t
            elif not plugged and mains_since is not None:
                spans.append((mains_since, t))
                mains_since = None
            previous = t
    if mains_since is not None:
        spans.append((mains_since, previous))

    days = np.array(times) / 86400.0
    figure = plt.figure(figsize=(16, 9), dpi=100)
    axes = figure.add_subplot()
    for begin, end in spans:
        axes.axvspan(begin / 86400.0, end / 86400.0, color="#ffc733", alpha=0.3, linewidth=0)
    axes.plot(days, np.array(charges, dtype=float), linewidth=1.5, color="#1a66cc")
    axes.set_ylim(0, 100)
    axes.set_ylabel("%")
    axes.xaxis.set_major_locator(mdates.AutoDateLocator())
    axes.xaxis.set_major_formatter(mdates.ConciseDateFormatter(axes.xaxis.get_major_locator()))
    axes.set_title("Charge")
    figure.savefig(output)


if __name__ == "__main__":
    main()
