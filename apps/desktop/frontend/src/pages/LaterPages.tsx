// Pages whose tools arrive in later versions: each is a page of its own in the
// navigation and says plainly that it is not there yet.
import { Construction } from 'lucide-react';
import { navLabel, type PageId } from '../lib/labels';
import { EmptyState, PageHeader } from '../ui/kit';
import type { PageProps } from '../shell/MainLayout';

function LaterPage({ page }: { page: PageId }) {
  return (
    <div>
      <PageHeader title={navLabel('pt-BR', page)} />
      <EmptyState>
        <Construction size={28} className="mx-auto mb-3 text-muted" aria-hidden />
        Esta tela chega em uma próxima versão do Ardentwave.
      </EmptyState>
    </div>
  );
}

export const GameBoosterPage = (_: PageProps) => <LaterPage page="game" />;
