// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { SegmentedChoice, TabPanel, useTabIds } from '../kit';

type View = 'apps' | 'background' | 'all';
const options: Array<{ id: View; label: string }> = [
  { id: 'apps', label: 'Aplicativos' },
  { id: 'background', label: 'Segundo plano' },
  { id: 'all', label: 'Todos os processos' },
];

function Tabs({ start, perTab = false }: { start: View; perTab?: boolean }) {
  const [view, setView] = useState<View>(start);
  const ids = useTabIds<View>({ perTab });
  return (
    <>
      <SegmentedChoice label="Visão" value={view} onChange={setView} options={options} ids={ids} />
      {perTab ? (
        options.map((o) => (
          <TabPanel key={o.id} ids={ids} tab={o.id} hidden={o.id !== view}>
            painel {o.id}
          </TabPanel>
        ))
      ) : (
        <TabPanel ids={ids} tab={view}>
          painel {view}
        </TabPanel>
      )}
    </>
  );
}

const tab = (name: string) => screen.getByRole('tab', { name });
const selected = () => screen.getAllByRole('tab').find((t) => t.getAttribute('aria-selected') === 'true');

afterEach(cleanup);

describe('tab lists', () => {
  it.each<[string, View, string, string]>([
    ['ArrowRight moves to the next tab', 'apps', 'ArrowRight', 'Segundo plano'],
    ['ArrowRight wraps from the last to the first', 'all', 'ArrowRight', 'Aplicativos'],
    ['ArrowLeft moves to the previous tab', 'all', 'ArrowLeft', 'Segundo plano'],
    ['ArrowLeft wraps from the first to the last', 'apps', 'ArrowLeft', 'Todos os processos'],
    ['Home goes to the first tab', 'all', 'Home', 'Aplicativos'],
    ['End goes to the last tab', 'apps', 'End', 'Todos os processos'],
  ])('%s, focuses it and shows its panel', (_name, start, key, to) => {
    render(<Tabs start={start} />);
    const from = selected()!;
    from.focus();
    fireEvent.keyDown(from, { key });
    expect(selected()).toBe(tab(to));
    expect(document.activeElement).toBe(tab(to));
    const panel = screen.getByRole('tabpanel');
    expect(tab(to).getAttribute('aria-controls')).toBe(panel.id);
    expect(panel.getAttribute('aria-labelledby')).toBe(tab(to).id);
  });

  it('keeps only the selected tab in the Tab order and leaves other keys alone', () => {
    render(<Tabs start="background" />);
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    fireEvent.keyDown(tab('Segundo plano'), { key: 'ArrowDown' });
    fireEvent.keyDown(tab('Segundo plano'), { key: 'a' });
    expect(selected()).toBe(tab('Segundo plano'));
    fireEvent.click(tab('Aplicativos'));
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([0, -1, -1]);
  });

  it('with a panel per tab, each tab controls its own panel and only the selected one shows', () => {
    render(<Tabs start="apps" perTab />);
    fireEvent.keyDown(tab('Aplicativos'), { key: 'End' });
    for (const o of options) {
      const panel = document.getElementById(tab(o.label).getAttribute('aria-controls')!)!;
      expect(panel.getAttribute('role')).toBe('tabpanel');
      expect(panel.getAttribute('aria-labelledby')).toBe(tab(o.label).id);
      expect(panel.hidden).toBe(o.id !== 'all');
    }
  });
});
